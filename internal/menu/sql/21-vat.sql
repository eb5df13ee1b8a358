-- why: the bartender chooses no VAT at the till. Taxes not recorded for the day: no rate; a bar
-- without VAT or on 5 % or 7 %: the bar's word on everything, which no own rate overrides; else
-- the stock item's own rate, else the nearest group with its own rate in the tree of the moment
-- of the sale, else the bar's rate, and under the food-service relief "none". Days are Moscow
-- calendar days, as the tax service counts them.
create or replace function menu.vat_of_group(p_group_id uuid, p_tree_at timestamptz, p_day date)
returns table (rate text, source text, group_id uuid)
language sql stable as $$
  with bar as (select company.vat_on(p_day) as word)
  select case when bar.word is null then null
              when bar.word not in ('22', '20', 'food') then bar.word
              when up.rate is not null then up.rate
              when bar.word = 'food' then 'none'
              else bar.word end,
         case when bar.word is null then 'unset'
              when bar.word not in ('22', '20', 'food') then 'bar'
              when up.rate is not null then 'group'
              else 'default' end,
         case when bar.word in ('22', '20', 'food') then up.group_id end
    from bar
    left join lateral shelves.vat_rate_up(p_group_id, p_tree_at, p_day) up on bar.word in ('22', '20', 'food')
$$;

create or replace function menu.vat_of(p_product_id uuid, p_tree_at timestamptz, p_day date)
returns table (rate text, source text, group_id uuid)
language sql stable as $$
  with line as (
    select p.stock_item_id, menu.group_at(p.id, p_tree_at) as group_id,
           case when p.stock_item_id is not null and company.vat_on(p_day) in ('22', '20', 'food')
                then nullif(stock.vat_rate_on(p.stock_item_id, p_day), 'inherit') end as own
      from menu.products p
     where p.id = p_product_id
  )
  select line.own, 'item', null::uuid from line where line.own is not null
  union all
  select g.rate, g.source, g.group_id
    from (select menu.group_at(p_product_id, p_tree_at) as group_id
           where not exists (select 1 from line where line.own is not null)) l
    cross join lateral menu.vat_of_group(l.group_id, p_tree_at, p_day) g
$$;

-- why: the payment asks for each sold line at the moment of the bill's first payment; the line's
-- group and the tree are those of that moment.
create or replace function menu.vat_rate(p_product_id uuid, p_at timestamptz) returns text
language sql stable as $$
  select v.rate from menu.vat_of(p_product_id, p_at, (p_at at time zone 'Europe/Moscow')::date) v
$$;
